// The console's fixed texts, shown and logged exactly as they stand.
#pragma once

// Exchange failures.
constexpr char MSG_WRITE_FAILED[] = "往串口写数据失败！";
constexpr char MSG_READ_FAILED[] = "读取数据失败！";
constexpr char MSG_BAD_REPLY[] = "从串口接收到的数据错误！";

// Port and log steps.
constexpr char MSG_OPEN_FAILED[] = "打开串口失败!";
constexpr char MSG_SETTINGS_FAILED[] = "设置串口波特率等工作参数失败!";
constexpr char MSG_OPEN_SUCCEEDED[] = "打开串口成功！";
constexpr char MSG_CLOSED[] = "COM already Closed!";
constexpr char MSG_LOG_CREATE_FAILED[] = "Create Log File Error!";

// Reading the channel edits.
constexpr char MSG_ENTER_BYTE[] = "Enter an integer between 0 and 255.";

// Validation; each ends in a blank.
constexpr char MSG_PGM_RANGE[] = "Please Set Pgm Channel in middle of 1~18 ";
constexpr char MSG_PST_RANGE[] = "Please Set Pst Channel in middle of 1~18 ";
constexpr char MSG_PGM_PST_RANGE[] = "Please Set Pgm/Pst Channel in middle of 1~18 ";
constexpr char MSG_AUX1_RANGE[] = "Please Set Aux1 Channel in middle of 1~18 ";
constexpr char MSG_AUX2_RANGE[] = "Please Set Aux2 Channel in middle of 1~18 ";

// Ends the log line of an exchange that a stop cut short.
constexpr char kCutShortLog[] = " -- cut short: stopped";
