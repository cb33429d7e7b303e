// Following a live shared buffer: each look copies and decodes only what was written since the
// last one (new claims of segments, and the entries a segment gained), never the whole ring, so
// a follower of an idle buffer costs next to nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_shared.h"

namespace korvil_attach {

class Follower {
 public:
  // Follows the buffer `mapping` maps (borrowed: it must outlive the follower).
  explicit Follower(Mapping& mapping);
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // The entries written since the last look, in write order (the first look: every entry
  // there). `lost`: entries written since the last look that were overwritten before this one
  // could see them; never more than were lost (Settle makes it exact). False, with the reason in
  // `error`, when the buffer's tables fail their checks.
  bool Look(std::vector<ImageEntry>& entries, std::uint64_t& lost, std::string& error);

  // Once nothing is written any more: the entries lost in all, less those Look reported.
  std::uint64_t Settle() const;

  // The buffer as last looked at: its process mask, its clock, its overflow message.
  const TraceImage& image() const { return image_; }

 private:
  struct Seen {
    std::uint64_t claim = 0;
    std::uint32_t done = 0;    // bytes of the claim's entries looked at for good
    std::uint64_t count = 0;   // its written entries handed out
    std::uint64_t timeNs = 0;  // of the last time mark below `done`, or the claim's
  };
  bool CopyTables(std::string& error);

  Mapping& mapping_;
  std::unique_ptr<std::uint8_t[]> copy_;  // the buffer's layout; segments copied as they fill
  std::vector<Seen> seen_;
  TraceImage image_;
  bool looked_ = false;
  bool opened_ = false;  // the image is open on the copy's tables
  std::uint32_t labels_ = 0;
  std::uint32_t messages_ = 0;
  std::uint32_t strings_ = 0;
  std::uint64_t handedOut_ = 0;  // entries handed out by all looks
  std::uint64_t reported_ = 0;   // entries reported as lost
};

}  // namespace korvil_attach
