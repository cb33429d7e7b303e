/*
 * Makes or opens a named semaphore from the values of one configuration section. Either way the
 * section's name and two counts are read into members first, and only then is a new semaphore
 * object put into the shared lock object member that callers get. Everything is held in the one
 * instance, so a later call replaces what an earlier one read.
 */
#include "tolvane/vcsemaphorecreator.h"

#include "halvek/QelSemaphoreObject.h"
#include "halvek/QelStringConverter.h"
#include "korvil/korvil_trace.h"

KORVIL_MODULE("tolvane");

IVCOpenSyncObject::IVCOpenSyncObject() = default;
IVCOpenSyncObject::IVCOpenSyncObject(const IVCOpenSyncObject&) = default;
IVCOpenSyncObject& IVCOpenSyncObject::operator=(const IVCOpenSyncObject&) = default;
IVCOpenSyncObject::~IVCOpenSyncObject() = default;

// A null reader is accepted here and only reported when a section is to be read.
CVCSemaphoreCreator::CVCSemaphoreCreator(const IVCNcuConfigReader* configReader)
    : m_configReader(configReader) {}

// A copy shares the lock object with its source until either of them creates or opens again.
CVCSemaphoreCreator::CVCSemaphoreCreator(const CVCSemaphoreCreator&) = default;
CVCSemaphoreCreator& CVCSemaphoreCreator::operator=(const CVCSemaphoreCreator&) = default;
CVCSemaphoreCreator::~CVCSemaphoreCreator() = default;

bool CVCSemaphoreCreator::CreateSemaphoreFromConfig(const std::wstring& section) {
  if (!ReadSemaphorePropertiesTraced(section)) return false;
  // Counts above 0x7FFFFFFF reach the semaphore object as negative numbers, which it refuses.
  m_lockObject = std::make_shared<CQelSemaphoreObject>(
      static_cast<int>(m_clientCount), static_cast<int>(m_initCount), m_semaphoreName);
  return true;
}

bool CVCSemaphoreCreator::OpenSemaphoreFromConfig(const std::wstring& section) {
  return OpenSemaphoreFromConfig(section, 0xFFFFFFFFu);
}

bool CVCSemaphoreCreator::OpenSemaphoreFromConfig(const std::wstring& section,
                                                  unsigned int openArgument) {
  // On a section that can't be read, the lock object of an earlier call stays in place.
  if (!ReadSemaphorePropertiesTraced(section)) return false;
  m_lockObject = std::make_shared<CQelSemaphoreObject>(m_semaphoreName, openArgument);
  // After a failed open the member holds the invalid object, not null.
  if (m_lockObject->IsValid()) return true;
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "could not open semaphore \"%s\" !",
                    CQelStringConverter::ConvertStdWStringToStdString(m_semaphoreName).c_str());
  return false;
}

CQelResult<std::shared_ptr<IQelLockObject>> CVCSemaphoreCreator::GetLockObjectFromConfig(
    const std::wstring& section) {
  IVCOpenSyncObject& syncObject = *this;
  // The open needs its own statement: the braces below are evaluated left to right, so inside them
  // the pointer would be read before the open replaced it.
  const bool opened = syncObject.OpenSemaphoreFromConfig(section);
  return {syncObject.GetLockObject(), opened};
}

std::shared_ptr<IQelLockObject> CVCSemaphoreCreator::GetLockObject() const { return m_lockObject; }

bool CVCSemaphoreCreator::ReadSemaphorePropertiesTraced(const std::wstring& section) {
  if (m_configReader == nullptr) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "ConfigReader: null pointer reference!");
    return false;
  }
  if (!ReadSemaphoreProperties(section)) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "could not get section \"%s\" !",
                      CQelStringConverter::ConvertStdWStringToStdString(section).c_str());
    return false;
  }
  return true;
}

bool CVCSemaphoreCreator::ReadSemaphoreProperties(const std::wstring& section) {
  // The chain stops at the first value that can't be read, so a failure can leave a new name
  // beside old counts.
  return m_configReader != nullptr && m_configReader->GetSemaphoreName(section, m_semaphoreName) &&
         m_configReader->GetSemaphoreClientCount(section, m_clientCount) &&
         m_configReader->GetSemaphoreInitCount(section, m_initCount);
}
