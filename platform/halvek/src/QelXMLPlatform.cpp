// The XML platform is up while this library is loaded, so the handler works in any process
// that loads it. The platform counts its initialisations: a library that loads this one and
// initialises the platform too is fine, and the last termination takes it down.
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

namespace {

__attribute__((constructor)) void HalvekXmlPlatformUp() {
  try {
    xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                                          nullptr);
  } catch (const xercesc::XMLException&) {
    // Loading never fails on the parser's account.
  }
}

__attribute__((destructor)) void HalvekXmlPlatformDown() { xercesc::XMLPlatformUtils::Terminate(); }

}  // namespace
