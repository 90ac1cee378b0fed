/*
 * Ties an image record to its texture and gives the object the record's id as UID, or a null UID
 * when the database has no file or the record is null.
 */
#include "engine/collada/CColladaImage.h"

#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/SColladaRecords.h"

#include "engine/video/textures/ITexture.h"

namespace travik::collada
{

CImage::CImage(const CColladaDatabase& database, const SImage* record,
               const boost::intrusive_ptr<video::ITexture>& texture)
    : IReferenceCounted(0), IObject(database), m_texture(texture), m_record(record)
{
    const CResFile* file = database.getResFile();
    setObjectUID(file && record ? file->getString(record->id) : nullptr);
}

} // namespace travik::collada
