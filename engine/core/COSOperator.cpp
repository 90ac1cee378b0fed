#include "engine/core/COSOperator.h"

namespace travik
{

COSOperator::COSOperator(const char* version) : m_operatingSystem(core::stringc2stringw(version)) {}

} // namespace travik
