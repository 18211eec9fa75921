#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yunfan {

// Where a recovery journal lives: one small file that must survive a crash or a power cut, so
// it is only ever replaced whole and a reader never sees half of it.
class JournalStorage {
 public:
  enum class ReadStatus {
    kRead,      // `contents` holds the whole file
    kNotFound,  // there is no journal
    kTooLarge,  // the file is larger than asked for, or is not a regular file
    kFailed,    // the file exists but could not be read
  };
  struct ReadResult {
    ReadStatus status = ReadStatus::kFailed;
    std::string contents;
  };

  virtual ~JournalStorage() = default;

  // False when the journal has no location, e.g. because the user's data folder is unknown.
  virtual bool HasLocation() const = 0;
  // Creates the journal's directory with all missing parents; false when it does not exist after.
  virtual bool MakeDirectory() = 0;
  // Reads the journal if it holds at most `max_size` bytes.
  virtual ReadResult Read(std::size_t max_size) = 0;
  // Writes `contents` beside the journal under ".tmp" and moves it over the journal, durably;
  // false on any failure, after which the old journal (if any) or the new one is in place.
  virtual bool Replace(std::string_view contents) = 0;
  // Deletes the journal; true when it is gone afterwards, including when it never existed.
  virtual bool Remove() = 0;
  // Moves a journal that is not a record out of the way, beside it as "<name>.invalid"
  // (replacing an earlier one), so that nothing reads it again but a person still can.
  virtual bool SetAside() = 0;
};

}  // namespace yunfan
