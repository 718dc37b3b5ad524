// The programs' exit statuses.
#pragma once

constexpr int EXIT_OK = 0;      // everything done, accepted or answered
constexpr int EXIT_FAILED = 1;  // something refused, failed or could not be done
constexpr int EXIT_USAGE = 2;   // a usage error: nothing was done
// A run that changed a device to check it could not put it back as it
// found it: someone must look at the device.
constexpr int EXIT_NOT_RESTORED = 3;
