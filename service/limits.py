"""Caps on the connections a listener holds at once: in all, and from any
one address. A connection over a cap is closed as soon as it is accepted,
so that one machine opening thousands of connections and sending nothing
holds neither threads nor memory, and the players on other machines are
still served. Read time-outs (set by each handler) end the connections
that are held and idle."""

import ipaddress
import threading


def is_loopback(address):
    """True for an address of this machine's loopback device (IPv4, IPv6
    or IPv4 mapped into IPv6)."""
    try:
        ip = ipaddress.ip_address(address.split("%")[0])
    except ValueError:
        return False
    if ip.version == 6 and ip.ipv4_mapped is not None:
        ip = ip.ipv4_mapped
    return ip.is_loopback


class ConnectionCaps:
    """A mixin for socketserver servers (before the server class in the
    bases). max_connections and max_per_address are set per server."""

    max_connections = 512
    max_per_address = 64

    def __init__(self, *args, **kwargs):
        self._held_lock = threading.Lock()
        self._held = {}  # request -> address
        self._per_address = {}
        super().__init__(*args, **kwargs)

    def _caps(self):
        return self._held_lock

    def verify_request(self, request, client_address):
        address = client_address[0]
        with self._caps():
            if len(self._held) >= self.max_connections or \
                    self._per_address.get(address, 0) >= self.max_per_address:
                return False
            self._held[request] = address
            self._per_address[address] = self._per_address.get(address, 0) + 1
        return True

    def shutdown_request(self, request):
        with self._caps():
            address = self._held.pop(request, None)
            if address is not None:
                left = self._per_address[address] - 1
                if left:
                    self._per_address[address] = left
                else:
                    del self._per_address[address]
        super().shutdown_request(request)

    def held(self):
        """The connections held now."""
        with self._caps():
            return len(self._held)
