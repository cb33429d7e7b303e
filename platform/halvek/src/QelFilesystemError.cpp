/*
 * Holds what a failed file operation reports: the path, whether a link was met there and the errno
 * value.
 */
#include "halvek/QelFilesystemError.h"

#include <utility>

// The state for no error: an empty path and number 0, as returned with a successful removal.
CQelFilesystemError::CQelFilesystemError() : m_linkDetected(false), m_errorNumber(0) {}

CQelFilesystemError::CQelFilesystemError(boost::filesystem::path errorPath, bool linkDetected,
                                         int errorNumber)
    : m_errorPath(std::move(errorPath)), m_linkDetected(linkDetected), m_errorNumber(errorNumber) {}

CQelFilesystemError::CQelFilesystemError(const CQelFilesystemError&) = default;
CQelFilesystemError& CQelFilesystemError::operator=(const CQelFilesystemError&) = default;
CQelFilesystemError::~CQelFilesystemError() = default;

// The reference is valid only as long as this object.
const boost::filesystem::path& CQelFilesystemError::GetErrorPath() const { return m_errorPath; }

bool CQelFilesystemError::isLinkDetected() const { return m_linkDetected; }

int CQelFilesystemError::GetErrorNumber() const { return m_errorNumber; }
