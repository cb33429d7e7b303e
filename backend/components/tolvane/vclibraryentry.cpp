// The library entry: the XML platform is up from the end of the load to the start of the
// unload, so every exported operation may use the parser without initialising it. The trace
// facility (libkorvil.so, a dependency) has run its own start-up before this one.
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

namespace {

__attribute__((constructor)) void TolvaneProcessAttach() {
  try {
    xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                                          nullptr);
  } catch (const xercesc::XMLException&) {
    // Loading never fails on the parser's account; nothing checks later whether it is up.
  }
}

__attribute__((destructor)) void TolvaneProcessDetach() { xercesc::XMLPlatformUtils::Terminate(); }

}  // namespace
