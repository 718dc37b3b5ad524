// Whether standard error is a terminal (a console on Windows): where a
// progress line that rewrites itself belongs, and a file or pipe, where it
// would only be noise.
#pragma once

bool StandardErrorIsTerminal();
