/*
 * Converts a line's names, presets and unique ID to JSON text and back, and keeps that text on
 * disk. Reading is all or nothing: the helpers check each part into a scratch Names, and the
 * caller's values are set only once everything has passed. Load has to come first, since it
 * settles the unique ID that Save writes. Where Load finds a damaged file it only remembers that,
 * and the next Save puts the old content aside before it writes the new.
 */
#include "service/names_file.h"

#include <filesystem>
#include <random>
#include <system_error>

#include <nlohmann/json.hpp>

#include "log/log_platform.h"
#include "ports/config_file.h"

namespace {

using Json = nlohmann::json;

constexpr int kFileVersion = 1;
constexpr std::size_t kUniqueIdDigits = 12;
// A names file is a few dozen KiB at most (64 presets, every name 32
// characters): one far larger is not read in, so that a file that fills
// the disk does not fill the service's memory too.
constexpr std::uintmax_t kLargestNamesFile = std::uintmax_t{1} << 20;

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::u8path(utf8);  // a Windows path is the system's in UTF-16
}

// A size that cannot be had counts as not larger, so a missing file goes on to ReadTextFile, whose
// result tells missing from unreadable.
bool LargerThanANamesFile(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(PathOf(path), ec);
  return !ec && size > kLargestNamesFile;
}

bool IsUniqueId(const std::string& id) {
  return id.size() == kUniqueIdDigits && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A name in the file, held to the same rules as one a client gives.
bool ReadName(const Json& value, const std::string& field, std::string& out, std::string& error) {
  if (!value.is_string()) {
    error = field + " is not text";
    return false;
  }
  if (const auto problem = NameProblem(value.get<std::string>())) {
    error = field + ": " + *problem;
    return false;
  }
  out = value.get<std::string>();
  return true;
}

bool ReadLabels(const Json& labels, Names& names, std::string& error) {
  // On a JSON value that is no object, find gives end(), so labels may be searched before its type
  // is checked. The exact count keeps the index loop below inside the array.
  const auto sources = labels.find("sources");
  if (!labels.is_object() || sources == labels.end() || !sources->is_array() || sources->size() != kSourceCount) {
    error = "labels.sources is not a list of " + std::to_string(kSourceCount) + " names";
    return false;
  }
  for (int i = 0; i < kSourceCount; ++i) {
    if (!ReadName((*sources)[static_cast<std::size_t>(i)], "labels.sources[" + std::to_string(i) + "]", names.sources[i],
                  error)) {
      return false;
    }
  }
  const auto dests = labels.find("dests");
  if (dests == labels.end() || !dests->is_object()) {
    error = "labels.dests is missing";
    return false;
  }
  for (int i = 0; i < kDestinationCount; ++i) {
    const std::string field = std::string("labels.dests.") + kDestinations[i].name;
    const auto value = dests->find(kDestinations[i].name);
    if (value == dests->end()) {
      error = field + " is missing";
      return false;
    }
    if (!ReadName(*value, field, names.dests[i], error)) return false;
  }
  return true;
}

bool ReadPreset(const Json& item, const std::string& field, Preset& preset, std::string& error) {
  const auto name = item.is_object() ? item.find("name") : item.end();
  if (!item.is_object() || name == item.end() || !ReadName(*name, field + ".name", preset.name, error)) {
    if (error.empty()) error = field + " has no name";
    return false;
  }
  const auto crosspoints = item.find("crosspoints");
  if (crosspoints == item.end() || !crosspoints->is_object()) {
    error = field + ".crosspoints is missing";
    return false;
  }
  for (int i = 0; i < kDestinationCount; ++i) {
    const auto value = crosspoints->find(kDestinations[i].name);
    // The type is tested before the range, so text or 2.0 is refused as well. With 18 sources, 1
    // and 18 pass, 0 and 19 do not.
    if (value == crosspoints->end() || !value->is_number_integer() || *value < 1 || *value > kSourceCount) {
      error = field + ".crosspoints." + kDestinations[i].name + " is no source from 1 to 18";
      return false;
    }
    preset.crosspoints[i] = value->get<int>();
  }
  return true;
}

bool ReadPresets(const Json& presets, Names& names, std::string& error) {
  if (!presets.is_array() || presets.size() > kMostPresets) {
    error = "presets is not a list of at most " + std::to_string(kMostPresets);
    return false;
  }
  for (std::size_t i = 0; i < presets.size(); ++i) {
    Preset preset;
    if (!ReadPreset(presets[i], "presets[" + std::to_string(i) + "]", preset, error)) return false;
    // Searched before this preset joins the list, so that it cannot match itself and the later of
    // two is the one reported.
    if (FindPreset(names, preset.name) != nullptr) {
      error = "presets[" + std::to_string(i) + "] repeats the name \"" + preset.name + "\"";
      return false;
    }
    names.presets.push_back(preset);
  }
  return true;
}

}  // namespace

std::string SafeFileWord(const std::string& port) {
  std::string word;
  for (const char c : port) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    word += kept ? c : '_';
  }
  return word;
}

std::string DefaultNamesFile(const std::string& port) {
  const std::string folder = UserLogFolder();
  // No folder gives no path at all, rather than one that starts at the root.
  return folder.empty() ? std::string() : folder + "/m2100d-names-" + SafeFileWord(port) + ".json";
}

std::string NewUniqueId() {
  static const char kDigits[] = "0123456789abcdef";
  std::string id;
  // A system without a random source makes random_device throw.
  try {
    std::random_device random;
    while (id.size() < kUniqueIdDigits) {
      const std::uint32_t word = random();
      // Each 32-bit word gives up to eight digits, highest four bits first: the first word fills
      // eight of the twelve, the second the other four.
      for (int shift = 28; shift >= 0 && id.size() < kUniqueIdDigits; shift -= 4) id += kDigits[(word >> shift) & 0xF];
    }
  } catch (const std::exception&) {
    // Digits gathered before a throw are dropped too: the caller gets all twelve or nothing.
    return std::string();
  }
  return id;
}

std::string NamesFileText(const Names& names, const std::string& uniqueId) {
  Json dests = Json::object();
  // The keys come from kDestinations, the same table the readers look them up by, so what is
  // written here is found again.
  for (int i = 0; i < kDestinationCount; ++i) dests[kDestinations[i].name] = names.dests[i];
  Json presets = Json::array();
  for (const Preset& preset : names.presets) {
    Json crosspoints = Json::object();
    for (int i = 0; i < kDestinationCount; ++i) crosspoints[kDestinations[i].name] = preset.crosspoints[i];
    presets.push_back({{"name", preset.name}, {"crosspoints", crosspoints}});
  }
  const Json file = {{"version", kFileVersion},
                     {"unique_id", uniqueId},
                     {"labels", {{"sources", names.sources}, {"dests", dests}}},
                     {"presets", presets}};
  return file.dump(2) + "\n";
}

bool ReadNamesFileText(const std::string& text, Names& names, std::string& uniqueId, std::string& error) {
  // The false turns exceptions off: bad text gives a discarded value, tested next.
  const Json file = Json::parse(text, nullptr, false);
  if (file.is_discarded() || !file.is_object()) {
    error = "not a JSON object";
    return false;
  }
  const auto version = file.find("version");
  if (version == file.end() || *version != kFileVersion) {
    error = "version is not " + std::to_string(kFileVersion);
    return false;
  }
  const auto id = file.find("unique_id");
  if (id == file.end() || !id->is_string() || !IsUniqueId(id->get<std::string>())) {
    error = "unique_id is not 12 lowercase hex digits";
    return false;
  }
  Names read = DefaultNames();
  const auto labels = file.find("labels");
  const auto presets = file.find("presets");
  if (labels == file.end() || presets == file.end()) {
    error = labels == file.end() ? "labels is missing" : "presets is missing";
    return false;
  }
  if (!ReadLabels(*labels, read, error) || !ReadPresets(*presets, read, error)) return false;
  names = read;
  uniqueId = id->get<std::string>();
  return true;
}

std::string NamesFile::Load(Names& names) {
  names = DefaultNames();
  std::string text;
  std::string error = "larger than 1 MiB; not read";
  const bool tooLarge = LargerThanANamesFile(path_);
  // A file too large counts as read, with empty text and the error set above, so it takes the
  // damaged path below without being loaded. A missing file is written at once instead, and an
  // unreadable one only gives the warning and leaves damaged_ unset.
  const FileRead read = tooLarge ? FileRead::kRead : ReadTextFile(path_, text, error);
  if (!tooLarge && read == FileRead::kRead && ReadNamesFileText(text, names, uniqueId_, error)) return {};
  uniqueId_ = NewUniqueId();
  if (read == FileRead::kMissing) {
    // Made now, so that the ID a router client sees is the same next time.
    if (const auto failed = ReplaceTextFile(path_, NamesFileText(names, uniqueId_))) {
      return "cannot make the names file " + path_ + ": " + *failed + "; the names are kept until the service stops";
    }
    return {};
  }
  if (read == FileRead::kRead) {
    // What can still be read of a damaged file: its ID, so that a router
    // client still knows the line.
    const Json file = Json::parse(text, nullptr, false);
    // Parsed afresh, because ReadNamesFileText hands out no ID from text it refuses. A file with a
    // bad preset but a sound unique_id keeps that ID; text that is no JSON, or the empty text of a
    // file too large, leaves the new one in place.
    if (file.is_object() && file.contains("unique_id") && file["unique_id"].is_string() &&
        IsUniqueId(file["unique_id"].get<std::string>())) {
      uniqueId_ = file["unique_id"].get<std::string>();
    }
    error = "damaged (" + error + ")";
    damaged_ = true;
    damagedText_ = text;
    moveDamaged_ = tooLarge;
  }
  return "the names file " + path_ + " is " + (read == FileRead::kRead ? error : "unreadable: " + error) +
         "; the default names are used, and the file is left as it is until a name or a preset is changed" +
         (read == FileRead::kRead ? " (then kept as " + path_ + ".damaged)" : std::string());
}

// Keeping the old content comes first and a failure there ends the save, so the names file is not
// overwritten before its damaged content is kept. damaged_ then stays set, and the next save tries
// again.
bool NamesFile::Save(const Names& names, std::string& error) {
  // Nothing of a damaged file is lost: a person may mend it by hand.
  if (damaged_) {
    // Stays clear when nothing is renamed, so the check below passes for a file small enough to be
    // copied.
    std::error_code moved;
    if (moveDamaged_) std::filesystem::rename(PathOf(path_), PathOf(path_ + ".damaged"), moved);
    if (moved) {
      error = "cannot keep the damaged file as " + path_ + ".damaged: " + moved.message();
      return false;
    }
    if (const auto failed = moveDamaged_ ? std::nullopt : ReplaceTextFile(path_ + ".damaged", damagedText_)) {
      error = "cannot keep the damaged file as " + path_ + ".damaged: " + *failed;
      return false;
    }
    // Cleared before the write below, which may fail: a later save then goes straight to writing
    // and does not repeat the move, whose source is gone.
    damaged_ = false;
    damagedText_.clear();
  }
  if (const auto failed = ReplaceTextFile(path_, NamesFileText(names, uniqueId_))) {
    error = "cannot write " + path_ + ": " + *failed;
    return false;
  }
  return true;
}
