// The application's icon, drawn rather than loaded: a crosspoint matrix.
#pragma once

#include <QIcon>

QIcon AppIcon();
