#pragma once

#include "engine/video/material/ICodeShaderManager.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::video
{

class CGLSLShaderCode;

// The GL driver's shader manager: composes each shader source from a prologue
// of defines, the configuration text, the caller's defines and the file,
// compiles vertex and fragment code and links them into registered programs.
class CGLSLShaderManager : public ICodeShaderManager
{
public:
    explicit CGLSLShaderManager(IVideoDriver* driver) : ICodeShaderManager(driver) {}

    boost::intrusive_ptr<IShader> createEmptyShader(const char* name) override;

    // A compiled code from the open file, or from the named file below the
    // data folder when file is null; null when it cannot be read or does
    // not compile.
    boost::intrusive_ptr<CGLSLShaderCode> createShaderCode(const char* fileName, E_SHADER_TYPE type,
                                                           const char* defines, io::IReadFile* file);
    boost::intrusive_ptr<IShader> createShader(const char* name, const char* vertexFileName,
                                               const char* vertexDefines, const char* fragmentFileName,
                                               const char* fragmentDefines, io::IReadFile* vertexFile,
                                               io::IReadFile* fragmentFile) override;
    // The registered shader of that name, else one linked from the codes.
    boost::intrusive_ptr<IShader> createShader(const char* name,
                                               const boost::intrusive_ptr<CGLSLShaderCode>& vertex,
                                               const boost::intrusive_ptr<CGLSLShaderCode>& fragment);

private:
    boost::intrusive_ptr<IShader> createShaderInternal(const char* name,
                                                       const boost::intrusive_ptr<CGLSLShaderCode>& vertex,
                                                       const boost::intrusive_ptr<CGLSLShaderCode>& fragment);
    // The whole file's text; false, logged when it was short, otherwise.
    bool readSource(const char* fileName, io::IReadFile* file, std::string& text) const;
};

} // namespace travik::video
