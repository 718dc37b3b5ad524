#include "log/log_file.h"

// The separator between the working directory and the file name.
const char LOG_FILE_PREFIX[] = "/vek_rt_v1.0_";
