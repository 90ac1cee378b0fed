#include "game/level/CustomColladaFactory.h"

void CustomColladaFactory::getShaderCompilerOptions(const travik::collada::CColladaDatabase& database,
                                                    const travik::collada::SEffect& effect,
                                                    const travik::collada::STechnique& technique,
                                                    const travik::collada::SPassGLES2& pass,
                                                    travik::core::stringc& vertexOptions,
                                                    travik::core::stringc& fragmentOptions)
{
    const travik::core::stringc held = vertexOptions;
    travik::collada::CColladaFactory::getShaderCompilerOptions(database, effect, technique, pass, vertexOptions,
                                                               fragmentOptions);
    if (m_animatedTexture)
    {
        travik::core::stringc options = held;
        options += "#define USETEXTUREMATRIX0\n";
        options += vertexOptions;
        vertexOptions = options;
    }
}
