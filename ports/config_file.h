// Where the console's ports file lives and how it is read and replaced on
// this platform. Paths are UTF-8.
#pragma once

#include <optional>
#include <string>

// $XDG_CONFIG_HOME/VEK_RT_Com_M2100/ports.conf (~/.config when unset) on
// POSIX, %APPDATA%\VEK_RT_Com_M2100\ports.conf on Windows; empty when
// neither the variable nor a home folder is known.
std::string PortsFilePath();

enum class FileRead { kRead, kMissing, kFailed };

// Reads the whole file into `text`; on kFailed `error` says why. Only a
// plain file is read: anything else there (a FIFO, a device, a folder) is
// kFailed, at once, without waiting for a writer or a carrier.
FileRead ReadTextFile(const std::string& path, std::string& text, std::string& error);

// Replaces the file's content with `text` so that a reader sees either the
// old file or the new one, never a part: a temporary file beside it, flushed,
// then renamed over it. A symbolic link at `path` is followed and kept: its
// final target is replaced, with the temporary file beside that target.
// Creates the file's folder when missing. Returns why it failed, or nothing.
std::optional<std::string> ReplaceTextFile(const std::string& path, const std::string& text);

// EnvironmentText, the value of an environment variable.
#include "platform/system_text.h"
