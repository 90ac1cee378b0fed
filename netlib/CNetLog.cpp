#include "netlib/CNetLog.h"

namespace netlib
{

CNetLog CNetLog::s_log;

} // namespace netlib
