// FailingXmlMemory: the XML parser runs out of memory after a given number of allocations.
//
//   {
//     FailingXmlMemory memory(25);  // the 26th allocation of the parser and every later one fail
//     ... parse, and destroy what was parsed ...
//     EXPECT_TRUE(memory.RanOut());
//   }                               // the parser's memory is its own again
//
// It takes the place of the parser's default memory manager, which every parser, document and
// text made from then on keeps as its own, and passes each allocation on to that default one.
// So whatever is made while it stands must be gone before it goes. It keeps count of the blocks
// it handed out and that are not back yet (Outstanding), and gives those back itself when it
// goes: a parser that ran out of memory leaves some of its blocks behind, by its own design.
// Header-only; the suite links Xerces-C.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace tolvane::test {

class FailingXmlMemory : public xercesc::MemoryManager {
 public:
  explicit FailingXmlMemory(unsigned long allowed)
      : inner_(xercesc::XMLPlatformUtils::fgMemoryManager), allowed_(allowed) {
    xercesc::XMLPlatformUtils::fgMemoryManager = this;
  }
  FailingXmlMemory(const FailingXmlMemory&) = delete;
  FailingXmlMemory& operator=(const FailingXmlMemory&) = delete;
  ~FailingXmlMemory() override {
    xercesc::XMLPlatformUtils::fgMemoryManager = inner_;
    for (void* block : live_) inner_->deallocate(block);
  }

  // Whether an allocation was refused.
  bool RanOut() const { return ranOut_; }
  // The blocks handed out and not given back yet.
  std::size_t Outstanding() const { return live_.size(); }

  xercesc::MemoryManager* getExceptionMemoryManager() override { return inner_; }
  void* allocate(XMLSize_t size) override {
    if (allowed_ == 0) {
      ranOut_ = true;
      throw xercesc::OutOfMemoryException();
    }
    --allowed_;
    void* block = inner_->allocate(size);
    live_.insert(block);
    return block;
  }
  void deallocate(void* block) override {
    live_.erase(block);
    inner_->deallocate(block);
  }

 private:
  xercesc::MemoryManager* inner_;
  unsigned long allowed_;
  bool ranOut_ = false;
  std::unordered_set<void*> live_;
};

}  // namespace tolvane::test
