// The script's TextFormat: a plain bag of text-style members that scripts
// hand to text fields and get back from them.
#pragma once

#include "flash/script/flint_function.h"
#include "flash/script/flint_object.h"

namespace flint
{

class as_textformat : public as_object
{
public:
    static constexpr int type_code = AS_TEXTFORMAT;
    explicit as_textformat(player* owner) : as_object(owner) {}
    bool is(int code) const override { return code == AS_TEXTFORMAT || code == AS_OBJECT; }
};

// The constructor's parameter names, in argument order.
constexpr int k_textformat_param_count = 13;
extern const char* const as_global_textformat_ctor_paramnames[k_textformat_param_count];

// "TextFormat": a new format holding each given argument (up to the
// thirteenth) under its parameter name; absent arguments leave no member.
void as_global_textformat_ctor(const fn_call& call);

} // namespace flint
