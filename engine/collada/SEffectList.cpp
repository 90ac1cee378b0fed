/*
 * Resolves texts of the form "file#id" into entries that pair an effect with the handle of the
 * database it lies in; an entry is appended only once its effect is found, so a failed call
 * changes nothing.
 */
#include "engine/collada/SEffectList.h"

#include "engine/core/Printer.h"

#include <cstring>
#include <string>

namespace travik::collada
{

bool SEffectList::add(const char* text)
{
    if (!text)
    {
        return false;
    }
    // For "#glow" hash equals text and id is "glow", so the first entry's database is searched;
    // for "lib#glow" the file is "lib" and id "glow"; for "lib" both hash and id are null.
    const char* hash = std::strchr(text, '#');
    const char* id = hash ? hash + 1 : nullptr;
    CColladaDatabase database;
    if (hash == text)
    {
        if (entries.empty())
        {
            os::Printer::log("effect list is empty: no database to look the effect up in", id, ELL_ERROR);
            return false;
        }
        database = entries.front().database;
    }
    else
    {
        const std::string file = hash ? std::string(text, hash) : std::string(text);
        database = CColladaDatabase(file.c_str());
        if (!database.isValid())
        {
            os::Printer::log("effect file not file", file.c_str(), ELL_ERROR);
            return false;
        }
    }
    const CResFile* file = database.getResFile();
    if (!id)
    {
        for (const SEffect& effect : file->get(file->getRoot()->effects))
        {
            add(database, &effect);
        }
        return true;
    }
    const SEffect* effect = database.getEffect(id);
    if (!effect)
    {
        const std::string message = std::string("effect not found in ") + file->getPath().c_str();
        os::Printer::log(message.c_str(), id, ELL_ERROR);
        return false;
    }
    add(database, effect);
    return true;
}

} // namespace travik::collada
