// Every material of the meshes at and below a car's node, once per mesh
// buffer; walked without recursion (a car file chooses its own depth).
#pragma once

#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/material/CMaterial.h"

#include <boost/intrusive_ptr.hpp>

#include <vector>

template <class Visit> void ForEachCarMeshMaterial(travik::scene::ISceneNode* node, Visit visit)
{
    if (node == nullptr)
        return;
    std::vector<travik::scene::ISceneNode*> pending{node};
    while (!pending.empty())
    {
        travik::scene::ISceneNode* current = pending.back();
        pending.pop_back();
        if (auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(current))
        {
            const boost::intrusive_ptr<travik::scene::IMesh> mesh = meshNode->getMesh();
            if (mesh != nullptr)
                for (std::uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i)
                    if (const boost::intrusive_ptr<travik::video::CMaterial> material = mesh->getMaterial(i))
                        visit(material);
        }
        for (const travik::scene::ISceneNode& child : current->getChildren())
            pending.push_back(const_cast<travik::scene::ISceneNode*>(&child));
    }
}
