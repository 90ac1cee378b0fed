#pragma once

#include "engine/video/material/IShader.h"
#include "engine/video/material/IShaderManager.h"

#include <cstdint>

namespace travik::video
{

class CNullDriver;

// The program of the null driver: a description without a program object.
// Its hash is its id.
class CNullShader : public IShader
{
public:
    explicit CNullShader(CNullDriver* driver);
    // Reads the position attribute only.
    CNullShader(std::uint16_t id, const char* name, CNullDriver* driver);

    void deserializeAttributes(io::IAttributes* in) override;
    void releaseDriverSpecificResources() override {}
    virtual void bindShader() const {}
    virtual std::uint32_t getHashValue() const;
    virtual std::uint32_t getShaderSize() const;

    void updateHash() const;

private:
    mutable std::uint32_t m_hashValue = 0;
    mutable bool m_hashDirty = false;
    std::uint32_t m_shaderSize = 0;
};

// The null driver's shader manager: shaders by name, made on first request.
class CNullShaderManager : public IShaderManager
{
public:
    // The registered shader of that name, or a new one added under it.
    boost::intrusive_ptr<IShader> createShader(const char* name);
    boost::intrusive_ptr<IShader> createEmptyShader(const char* name) override;
};

} // namespace travik::video
