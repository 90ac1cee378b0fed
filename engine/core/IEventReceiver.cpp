/*
 * Gives the interface's virtual destructor its single out-of-line definition.
 */
#include "engine/core/IEventReceiver.h"

namespace travik
{

IEventReceiver::~IEventReceiver() = default;

} // namespace travik
