#pragma once

#include "engine/collada/IColladaObject.h"
#include "engine/core/IReferenceCounted.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::video
{
class ITexture;
} // namespace travik::video

namespace travik::collada
{

struct SImage;

// An image record of a database as an object of its own: its id, the texture
// the record had when the object was made, and the record. Holding a handle,
// it keeps the database loaded while it lives.
class CImage : public IReferenceCounted, public IObject
{
public:
    CImage(const CColladaDatabase& database, const SImage* record,
           const boost::intrusive_ptr<video::ITexture>& texture);

    const boost::intrusive_ptr<video::ITexture>& getTexture() const { return m_texture; }
    const SImage* getRecord() const { return m_record; }

private:
    boost::intrusive_ptr<video::ITexture> m_texture;
    const SImage* m_record;
};

} // namespace travik::collada
