// The console's messages and what each means, as README's glossary gives
// them: the page shows the service's text as it came, this beside it.
"use strict";

const GLOSSARY = [
  ["打开串口成功！", "The port is open."],
  ["打开串口失败!", "The port could not be opened."],
  ["设置串口波特率等工作参数失败!", "The line settings (38400 8N1) could not be set."],
  ["COM already Closed!", "The port is closed."],
  ["往串口写数据失败！", "Writing to the port failed."],
  ["读取数据失败！", "Reading from the port failed: no whole reply came."],
  ["从串口接收到的数据错误！", "The bytes received are no reply the console knows."],
  ["Set Succeed.", "The switcher accepted the set."],
  ["Set Error.", "The switcher refused the set."],
  ["Get Crosspoint Info Succeed.", "The report came and is shown."],
  ["Get Dest Lock Info Succeed.", "The report came and is shown."],
  ["Get Bypass Info Succeed.", "The report came and is shown."],
  ["Get Aux Att Info Succeed.", "The report came and is shown."],
  ["Enter an integer between 0 and 255.", "A channel edit holds no number."],
  ["Create Log File Error!", "The log file could not be created; the operations go on without it."],
];

// "Please Set Pgm Channel in middle of 1~18 " and its Pst, Pgm/Pst, Aux1,
// Aux2 forms.
const RANGE_MESSAGE = /^Please Set .* Channel in middle of 1~18\s*$/;

// The English meaning of a console message; "" for a text the console
// does not have (the service's own reasons).
function meaningOf(message) {
  const text = String(message || "");
  for (const [words, meaning] of GLOSSARY) {
    if (text.trim() === words.trim()) return meaning;
  }
  if (RANGE_MESSAGE.test(text)) return "The channel is outside 1 to 18; nothing was sent.";
  return "";
}
