/*
 * Builds the script's TextFormat object by storing each constructor argument as a member under the
 * name at the same position.
 */
#include "flash/script/flint_textformat.h"

#include "flash/script/flint_environment.h"

namespace flint
{

const char* const as_global_textformat_ctor_paramnames[k_textformat_param_count] = {
    "font", "size", "color", "bold", "italic", "underline", "url",
    "target", "align", "leftMargin", "rightMargin", "indent", "leading",
};

void as_global_textformat_ctor(const fn_call& call)
{
    // Without an environment the format has no player.
    smart_ptr<as_textformat> format = new as_textformat(call.env ? call.env->get_player() : nullptr);
    for (int k = 0; k < call.nargs && k < k_textformat_param_count; ++k)
        format->set_member(as_global_textformat_ctor_paramnames[k], call.arg(k));
    // The result takes its own reference before the local one goes.
    call.result->set_as_object(format.get_ptr());
}

} // namespace flint
