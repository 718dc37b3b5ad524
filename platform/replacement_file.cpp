/*
 * Ends a failed step: the error's text is kept, any new file removed, false returned.
 */
#include "platform/replacement_file.h"

#include "platform/system_text.h"

bool ReplacementFile::Fail(std::uint32_t code) {
  error_ = SystemErrorText(code);
  Discard();
  return false;
}
