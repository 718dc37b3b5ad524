#include "platform/console_text.h"

#include <iostream>

#include "platform/console_text_buffer_win.h"
#include "platform/win_text.h"

namespace {

bool gConsoleTextUsed = false;

// The length of `text` without a UTF-8 character cut short at its end.
std::size_t WholeCharacters(const std::string& text) {
  std::size_t end = text.size();
  // Step back over at most three continuation bytes to the lead byte.
  std::size_t back = 0;
  while (back < 3 && back < end && (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back == end) return end;
  const auto lead = static_cast<unsigned char>(text[end - 1 - back]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > back + 1 ? end - 1 - back : end;
}

}  // namespace

const ConsoleCalls& SystemConsoleCalls() {
  static const ConsoleCalls calls{GetConsoleMode, WriteConsoleW, WriteFile};
  return calls;
}

ConsoleTextBuffer::ConsoleTextBuffer(HANDLE handle, const ConsoleCalls& calls) : handle_(handle), calls_(calls) {
  DWORD mode = 0;
  console_ = handle != nullptr && handle != INVALID_HANDLE_VALUE && calls_.getConsoleMode(handle, &mode) != 0;
}

ConsoleTextBuffer::int_type ConsoleTextBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_.push_back(traits_type::to_char_type(c));
  if (c == '\n' && !Send()) return traits_type::eof();
  return c;
}

std::streamsize ConsoleTextBuffer::xsputn(const char* text, std::streamsize n) {
  pending_.append(text, static_cast<std::size_t>(n));
  if (std::char_traits<char>::find(text, static_cast<std::size_t>(n), '\n') != nullptr && !Send()) return 0;
  return n;
}

int ConsoleTextBuffer::sync() { return Send() ? 0 : -1; }

bool ConsoleTextBuffer::Send() {
  const std::size_t whole = WholeCharacters(pending_);
  if (whole == 0) return true;
  bool ok = true;
  if (console_) {
    const std::wstring wide = Utf8ToWide(pending_.substr(0, whole));
    for (std::size_t done = 0; ok && done < wide.size();) {
      DWORD written = 0;
      ok = calls_.writeConsoleW(handle_, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written,
                                nullptr) != 0 && written > 0;
      done += written;
    }
  } else {
    for (std::size_t done = 0; ok && done < whole;) {
      DWORD written = 0;
      ok = calls_.writeFile(handle_, pending_.data() + done, static_cast<DWORD>(whole - done), &written, nullptr) != 0 &&
           written > 0;
      done += written;
    }
  }
  pending_.erase(0, whole);
  return ok;
}

void UseConsoleText() {
  // Never destroyed: std::cout and std::cerr are flushed at the very end of
  // the process, after every static object of this program has gone.
  std::cout.flush();
  std::cerr.flush();
  static auto* out = new ConsoleTextBuffer(GetStdHandle(STD_OUTPUT_HANDLE), SystemConsoleCalls());
  static auto* err = new ConsoleTextBuffer(GetStdHandle(STD_ERROR_HANDLE), SystemConsoleCalls());
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  gConsoleTextUsed = true;
}

std::ostream& ConsoleErrors() {
  // Made so once only: what became of std::cerr since is not undone.
  if (!gConsoleTextUsed) UseConsoleText();
  return std::cerr;
}

// A Windows program started without a standard handle gets none by number;
// nothing it opens can be taken for one.
void KeepStandardStreamsOpen() {}
