/*
 * Keeps the trails in two lists indexed by the type's value, which is why AddTrail and Render
 * check the type before indexing. Update walks both lists, while Render draws just the one asked
 * for. The lists own their trails through raw pointers, so a pointer handed out by AddTrail is
 * dead once RemoveTrail has taken it or the manager is gone.
 */
#include "game/fx/TrailManager.h"

#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>

TrailManager::~TrailManager()
{
    for (std::vector<Trail*>& list : m_trails)
    {
        while (!list.empty())
        {
            delete list.back();
            list.pop_back();
        }
    }
}

Trail* TrailManager::AddTrail(int length, const boost::intrusive_ptr<travik::video::ITexture>& texture,
                              unsigned width, unsigned minimumStep, TRAIL_TYPE type, bool additive)
{
    if (type != TRAIL_SKIDMARK && type != TRAIL_NITRO)
        return nullptr;
    Trail* trail = new Trail(length, texture, width, minimumStep, additive, m_sceneManager);
    m_trails[type].push_back(trail);
    return trail;
}

void TrailManager::RemoveTrail(Trail* trail)
{
    for (std::vector<Trail*>& list : m_trails)
    {
        const auto found = std::find(list.begin(), list.end(), trail);
        if (found != list.end())
        {
            // AddTrail lists a trail once, so the search can stop at the first match.
            list.erase(found);
            delete trail;
            return;
        }
    }
}

void TrailManager::SwapTrailtexture(const boost::intrusive_ptr<travik::video::ITexture>& texture)
{
    for (Trail* trail : m_trails[TRAIL_SKIDMARK])
    {
        const boost::intrusive_ptr<travik::video::CMaterial>& material = trail->GetMaterial();
        if (material == nullptr || material->getMaterialRenderer() == nullptr)
            continue;
        // An id of 0xFFFF means the renderer has no such texture parameter, and the material is
        // left unchanged.
        const std::uint16_t id = material->getMaterialRenderer()->getParameterID(travik::video::ESPT_TEXTURE, 0);
        if (id != 0xFFFF)
            material->setParameter(id, 0u, texture);
    }
}

void TrailManager::Update()
{
    for (std::vector<Trail*>& list : m_trails)
        for (Trail* trail : list)
            trail->Update();
}

void TrailManager::Render(TRAIL_TYPE type)
{
    if (type != TRAIL_SKIDMARK && type != TRAIL_NITRO)
        return;
    for (Trail* trail : m_trails[type])
        trail->Render();
}
