// The operation log as the console sees it: a file that is created, written
// line by line, flushed and closed by the console's log steps. Best effort:
// nothing here ever stops an operation.
#pragma once

#include <string>

class OperationLog {
 public:
  virtual ~OperationLog() = default;
  // Creates a new file; does not close the current one. False when it could
  // not be created (the operator is told).
  virtual bool Create() = 0;
  // One line: the text, its time stamp and CR LF. Nothing without a file.
  virtual void WriteLine(const std::string& text) = 0;
  virtual void Flush() = 0;
  // Flushes and closes the file, if one is open.
  virtual void Close() = 0;
  // Where the next file is created: a folder, made when first needed, or
  // the working directory when empty.
  virtual void SetFolder(const std::string& folder) = 0;
  // The folder the files are created in, as a path.
  virtual std::string Folder() const = 0;
};
