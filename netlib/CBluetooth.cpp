/*
 * Sets up a Bluetooth transport for each of two kinds and keeps just its flags, whether it is
 * initialised and the last peer asked for. InitializeTransport is the entry: it creates a
 * listening transport and adds it to the transport manager, once per kind until TerminateTransport
 * clears the mark.
 */
#include "netlib/CBluetooth.h"

#include "netlib/CTransportManager.h"

namespace netlib
{

CEventQueue<_BLUETOOTH_EVENTS, 20u> CBluetoothSocketAbstract::s_eventQueue;
std::string CBluetoothSocketAbstract::s_DisplayName;

template <tTRANSPORT_TYPE Kind> bool CBluetoothTransport<Kind>::s_initialized = false;

// Hands back a raw pointer from new, so the caller has to pass it on or delete it.
template <tTRANSPORT_TYPE Kind>
CBluetoothTransport<Kind>* CBluetoothTransport<Kind>::Create(const char* session, const char* device, bool listen)
{
    auto* transport = new CBluetoothTransport();
    transport->Initialize();
    transport->Open(session, device, listen);
    return transport;
}

template <tTRANSPORT_TYPE Kind> void CBluetoothTransport<Kind>::InitializeTransport()
{
    if (s_initialized)
    {
        return;
    }
    s_initialized = true;
    CTransportManager* manager = GetTransportMgr();
    if (!manager)
    {
        return;
    }
    // The name is held in a local string so that the pointer from c_str() stays valid throughout
    // Create.
    std::string device = manager->GetHostname(CNetworkId(Kind, 0));
    CBluetoothTransport* transport = Create("Default Bluetooth Session", device.c_str(), true);
    transport->Initialize();
    manager->AddTransport(transport);
}

template <tTRANSPORT_TYPE Kind> int32_t CBluetoothTransport<Kind>::Initialize()
{
    if (m_initialized)
    {
        return -1;
    }
    m_initialized = true;
    return 0;
}

template <tTRANSPORT_TYPE Kind>
int32_t CBluetoothTransport<Kind>::Open(const char* session, const char* device, bool listen)
{
    // Replaces the whole flag word, so opening without listen also clears flags set earlier.
    m_flags = listen ? uint32_t(FLAG_LISTEN) : 0u;
    return 0;
}

template <tTRANSPORT_TYPE Kind> int32_t CBluetoothTransport<Kind>::Connect(const CNetworkId& id)
{
    if (!m_initialized)
    {
        return -1;
    }
    // IsConnectedTo answers false for every id here, so each call on an initialised transport
    // replaces the stored peer.
    if (!IsConnectedTo(id))
    {
        m_peer = id;
    }
    return 0;
}

template <tTRANSPORT_TYPE Kind> int32_t CBluetoothTransport<Kind>::Disconnect()
{
    if (!m_initialized)
    {
        return -1;
    }
    m_initialized = false;
    return 0;
}

template <tTRANSPORT_TYPE Kind> void CBluetoothTransport<Kind>::AcceptConnections()
{
    // A working socket would hand each accepted peer to the transport
    // manager here, as a transport of its own; this one never listens.
}

template class CBluetoothTransport<TRANSPORT_BT_UNRELIABLE>;
template class CBluetoothTransport<TRANSPORT_BT_RELIABLE>;

} // namespace netlib
