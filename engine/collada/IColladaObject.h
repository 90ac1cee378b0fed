#pragma once

#include "engine/collada/CColladaDatabase.h"
#include "engine/core/coreUtil.h"

namespace travik::collada
{

// The database part of every object built from a database: the id of its
// source record and a handle that keeps the database loaded while it lives.
class IObject
{
public:
    explicit IObject(const CColladaDatabase& database) : m_database(database) {}
    virtual ~IObject() = default;

    const CColladaDatabase& getDatabase() const { return m_database; }
    const core::stringc& getObjectUID() const { return m_uid; }
    void setObjectUID(const char* uid) { m_uid = uid ? uid : ""; }

protected:
    core::stringc m_uid;
    CColladaDatabase m_database;
};

} // namespace travik::collada
