/*
 * Builds up, runs and tears down the engine's root object. The constructor sets up what needs no
 * driver: logger, timer and file system. Once the platform device has made its driver,
 * createGUIAndScene() puts the GUI and the scene manager over it. Each run() then delivers queued
 * events, runs the graphics task handler and ends in the platform's runImpl(). The destructor
 * releases the scene manager, the GUI and the installed effects before the driver they were made
 * with.
 */
#include "engine/device/IDevice.h"

#include "engine/core/CLogger.h"
#include "engine/core/IEventReceiver.h"
#include "engine/core/IOSOperator.h"
#include "engine/core/InitializationSteps.h"
#include "engine/core/Printer.h"
#include "engine/core/thread/CTaskHandler.h"
#include "engine/batch/BatchCompiler.h"
#include "engine/collada/CColladaBinaryFileLoader.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/device/AssetEffects.h"
#include "engine/device/BuiltInEffects.h"
#include "engine/device/CDeviceGLContext.h"
#include "engine/device/CTravikFactory.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IFileSystem.h"
#include "engine/ps/CParticleSystemSceneNode.h"
#include "engine/ps/CTravikNewParticleSystemSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/IVideoDriver.h"

#include <cstring>
#include <string>

namespace travik
{

namespace
{

constexpr const char* kEngineVersion = "0.1.0.2";

// Gives up the caller's reference and clears its pointer, so a null member is accepted and a
// second call does nothing.
template <class T> void release(T*& object)
{
    if (object)
        object->drop();
    object = nullptr;
}

} // namespace

IDevice::IDevice(const SCreationParameters& parameters)
    : m_userReceiver(parameters.EventReceiver), m_parameters(parameters),
      m_graphicsTasks(std::make_unique<task::CCpuGraphicsTaskHandler>())
{
    travik::init();
    m_timer = new CTimer;
    os::Timer::initTimer();
    if (ILogger* logger = os::Printer::Logger.load())
    {
        // The device holds its own reference to the logger, paired with the drop() in the
        // destructor.
        logger->grab();
        m_logger = logger;
        if (auto* engineLogger = dynamic_cast<CLogger*>(logger))
            engineLogger->setReceiver(m_userReceiver);
    }
    os::Printer::Logger = m_logger;
    m_fileSystem = CTravikFactory::getInstance()->createFileSystem();
    if (m_fileSystem)
    {
        io::IFileArchive* builtIn = createBuiltInEffectsArchive();
        m_fileSystem->addFallbackFileArchive(builtIn);
        builtIn->drop();
    }
    os::Printer::log((std::string("Travik Engine version ") + kEngineVersion).c_str(), ELL_INFORMATION);
    checkVersion(m_parameters.SDK_version_do_not_use);
}

IDevice::~IDevice()
{
    release(m_sceneManager);
    // The particle nodes' shared buffers were made by this driver.
    collada::CParticleSystemSceneNode::deleteSharedBuffer();
    collada::CTravikNewParticleSystemSceneNode::deleteSharedBuffer();
    release(m_guiEnvironment);
    // Database files hold textures and buffers of the driver.
    m_resFileManager = nullptr;
    uninstallAssetEffects();
    // The driver points at the 2D helper without holding a reference, so the pointer is cleared
    // before the helper goes.
    if (m_2dDriver)
        m_videoDriver->set2DDriver(nullptr);
    release(m_2dDriver);
    release(m_videoDriver);
    release(m_inputReceivingSceneManager);
    release(m_cursorControl);
    release(m_osOperator);
    release(m_timer);
    travik::exit();
    if (m_logger)
    {
        ILogger* logger = m_logger;
        m_logger = nullptr;
        // The global pointer is cleared only when this drop() ended the last reference; a logger
        // that someone else still holds stays installed.
        if (logger->drop())
            os::Printer::Logger = nullptr;
    }
    m_events.clear();
    m_fileSystem.reset();
    m_graphicsTasks.reset();
}

void IDevice::createGUIAndScene()
{
    // Without a driver there are no installed effects and no 2D helper, but the GUI and the scene
    // manager are still requested from the factory.
    if (m_videoDriver)
    {
        m_resFileManager = installAssetEffects(m_videoDriver);
        m_2dDriver = new video::C2DDriver(m_videoDriver);
        m_videoDriver->set2DDriver(m_2dDriver);
    }
    // Scene managers compile subtrees through the batching layer and load
    // asset databases by file name.
    scene::installBatchCompiler();
    scene::CSceneManager::DefaultMeshLoaderMaker = &scene::CColladaBinaryFileLoader::make;
    // Database emitters become particle nodes from here on.
    collada::CParticleSystemSceneNode::registerWithDatabaseFactory();
    collada::CTravikNewParticleSystemSceneNode::registerWithDatabaseFactory();
    CTravikFactory* factory = CTravikFactory::getInstance();
    // The GUI comes first because the scene manager is given it.
    m_guiEnvironment = factory->createGUIEnvironment(m_fileSystem.get(), m_videoDriver, m_osOperator);
    m_sceneManager =
        factory->createSceneManager(m_videoDriver, m_fileSystem.get(), m_cursorControl, m_guiEnvironment);
    if (m_sceneManager)
        m_sceneManager->setBatchBufferSizes(m_parameters.BatchVertexBufferSize, m_parameters.BatchIndexBufferSize);
    // The constructor stored the receiver before there was a GUI; this repeat hands it to the new
    // environment.
    setEventReceiver(m_userReceiver);
}

bool IDevice::run()
{
    // Events posted while these are delivered are delivered in this call too.
    while (!m_events.empty())
    {
        // The event is copied and taken off the queue before delivery, since a receiver may post
        // more events or call run() again while handling it.
        const SEvent event = m_events.front();
        m_events.pop_front();
        postEventFromUser(event, false);
    }
    m_graphicsTasks->run(false);
    return runImpl();
}

bool IDevice::postEventFromUser(const SEvent& event, bool queue)
{
    if (queue)
    {
        m_events.push_back(event);
        return true;
    }
    if (m_userReceiver && m_userReceiver->OnEvent(event))
        return true;
    if (m_guiEnvironment && m_guiEnvironment->postEventFromUser(event))
        return true;
    // A manager set by setInputReceivingSceneManager() replaces the device's own as the last stop;
    // it does not come in addition.
    scene::ISceneManager* target =
        m_inputReceivingSceneManager ? m_inputReceivingSceneManager : m_sceneManager;
    return target ? target->postEventFromUser(event) : false;
}

bool IDevice::postMouseEventFromUser(SEvent& event, bool queue)
{
    if (const video::IVideoDriver::IFramebuffer* screen = m_videoDriver ? m_videoDriver->getScreenFramebuffer() : nullptr)
    {
        // The caller's event is changed in place and before queueing, so a queued event keeps the
        // area position of the moment it was posted. X 150 with AreaX 100 becomes 50.
        event.MouseInput.X -= screen->AreaX;
        event.MouseInput.Y -= screen->AreaY;
    }
    return postEventFromUser(event, queue);
}

void IDevice::setEventReceiver(IEventReceiver* receiver)
{
    m_userReceiver = receiver;
    if (auto* engineLogger = dynamic_cast<CLogger*>(m_logger))
        engineLogger->setReceiver(receiver);
    if (m_guiEnvironment)
        m_guiEnvironment->setUserEventReceiver(receiver);
}

void IDevice::setInputReceivingSceneManager(scene::ISceneManager* sceneManager)
{
    // Grabbing before the release keeps the object alive when the same manager is set again and
    // the device held its only reference. Null goes back to the device's own manager.
    if (sceneManager)
        sceneManager->grab();
    release(m_inputReceivingSceneManager);
    m_inputReceivingSceneManager = sceneManager;
}

bool IDevice::checkVersion(const char* version)
{
    // A null version counts as a mismatch and shows as empty parentheses in the warning.
    if (version && std::strcmp(version, kEngineVersion) == 0)
        return true;
    const std::string message = std::string("Warning: The library version of the Travik Engine (") +
                                kEngineVersion +
                                ") does not match the version the application was compiled with (" +
                                (version ? version : "") + "). This may cause problems.";
    os::Printer::log(message.c_str(), ELL_WARNING);
    return false;
}

} // namespace travik
