// The names file: one JSON file a serial line, holding its sources' and
// destinations' names, its presets and its unique ID for router clients.
// Written beside itself and renamed over itself, so that a reader (or a
// power cut) sees the old file or the new one, never a part.
//
//   {"version":1,"unique_id":"3f09a2c4b71e",
//    "labels":{"sources":["Source 1",...18],"dests":{"pgm":"PGM","pst":"PST","aux1":"Aux 1","aux2":"Aux 2"}},
//    "presets":[{"name":"Show","crosspoints":{"pgm":1,"pst":2,"aux1":3,"aux2":4}}]}
#pragma once

#include <string>

#include "service/core/names.h"

// The file for the line `port` in the user's state folder (beside the
// token): m2100d-names-<port made safe>.json; empty when the system names
// no such folder.
std::string DefaultNamesFile(const std::string& port);

// `port` as a file name's word: letters, digits, '-' and '_' kept, every
// other byte '_' ("/dev/ttyUSB0" -> "_dev_ttyUSB0", "COM3" -> "COM3").
std::string SafeFileWord(const std::string& port);

class NamesFile : public NamesStore {
 public:
  explicit NamesFile(std::string path) : path_(std::move(path)) {}

  // Reads the file into `names` and the unique ID. Empty when all went
  // well; otherwise the warning to give. A file that is missing is made
  // at once with the defaults and a new ID (so that the ID stays the
  // same from now on); one that cannot be read or is damaged gives the
  // defaults (the ID it holds, when that much is readable; else a new
  // one) and is left as it is until a change of the names: that change
  // first keeps the damaged text as FILE.damaged, then replaces FILE. A
  // file of more than 1 MiB is damaged unread, and moved there whole.
  std::string Load(Names& names);
  const std::string& UniqueId() const { return uniqueId_; }
  const std::string& Path() const { return path_; }

  bool Save(const Names& names, std::string& error) override;

 private:
  std::string path_;
  std::string uniqueId_;
  bool damaged_ = false;       // what Load found is to be kept before the first save
  std::string damagedText_;
  bool moveDamaged_ = false;   // too large to read: moved aside whole, not copied
};

// The file's text for `names` and `uniqueId`, and back: false, with
// `error` naming what is wrong, for text that is no such file; `names`
// and `uniqueId` are then as they were.
std::string NamesFileText(const Names& names, const std::string& uniqueId);
bool ReadNamesFileText(const std::string& text, Names& names, std::string& uniqueId, std::string& error);

// 12 lowercase hex digits from the system's random source; empty when it
// gave none.
std::string NewUniqueId();
