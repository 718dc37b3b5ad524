// The programs' exit statuses.
#pragma once

constexpr int EXIT_OK = 0;      // everything done, accepted or answered
constexpr int EXIT_FAILED = 1;  // something refused, failed or could not be done
constexpr int EXIT_USAGE = 2;   // a usage error: nothing was done
