/*
 * Splits reading an XML technique-map file between this base, which has the non-virtual load and
 * the private element handlers, and a derived class, which supplies ids for names and takes the
 * rows and rules through the pure virtual hooks. Maps and groups share the same hooks, told apart
 * by an E_MAP_GROUP argument. The protected fields are state that both sides can see.
 */
#pragma once

#include <cstdint>

#include "engine/io/IXMLReader.h"

namespace travik::video
{

class CMaterialRendererManager;

// Parses a technique-map file and checks its grammar; what the names, rows
// and rules become is left to the implementation.
class IMaterialTechniqueMapsReader
{
public:
    enum E_MAP_GROUP : std::uint8_t
    {
        EMG_MAP = 0,
        EMG_GROUP = 1
    };
    enum E_ID_REF : std::uint8_t
    {
        EIR_ID = 0,
        EIR_REF = 1
    };
    struct SMapGroupKey
    {
        std::uint32_t Map = 0;
        std::uint32_t Group = 0;
        // Compares Map first and Group second, following the order of the fields, so {1, 9} sorts
        // before {2, 0}. Swapping the fields would change the order of every sorted container
        // keyed by this type.
        auto operator<=>(const SMapGroupKey&) const = default;
    };

    explicit IMaterialTechniqueMapsReader(CMaterialRendererManager* manager) : Manager(manager) {}
    virtual ~IMaterialTechniqueMapsReader() = default;

    bool load(io::IReadFile* file);
    void setError(const char* message, const char* detail);

    virtual std::uint32_t getIDCount(E_MAP_GROUP kind) const = 0;
    virtual std::int32_t getID(E_MAP_GROUP kind, const char* name) = 0;
    virtual void clearIDs(E_MAP_GROUP kind) = 0;
    virtual void clear() = 0;
    virtual void insert(const SMapGroupKey& key) = 0;
    virtual void endMapGroup(E_MAP_GROUP kind) = 0;
    virtual void processRule(const char* fromName, std::uint8_t fromIndex, const char* toName,
                             std::uint8_t toIndex) = 0;
    virtual void postLoad() = 0;
    // Renderers registered while the file is read (a url's effect built)
    // join the rows laid out when the load began.
    virtual void addNewRenderers() = 0;
    virtual void printError(const char* message, const char* detail);

protected:
    // Not owned: the destructor leaves it alone, so the manager has to outlive the reader's use of
    // it.
    CMaterialRendererManager* Manager;
    // Signed, unlike the ids in SMapGroupKey, so that the starting -1 cannot equal a valid id.
    std::int32_t CurrentId[2] = {-1, -1};
    std::uint16_t CurrentRenderer = 0xFFFF;
    bool Wildcard[2] = {false, false};
    bool RendererWildcard = false;
    bool Error = false;
    const char* ElementKind = "";
    char ElementKindText[32] = {};
    bool DefaultGroupSeen = false;

private:
    const char* getIdOrRef(const io::IXMLReaderUTF8& xml, E_ID_REF which, bool& wildcard);
    void startElement(const io::IXMLReaderUTF8& xml);
    void endElement(const char* name);
    void readMapGroup(const io::IXMLReaderUTF8& xml, E_MAP_GROUP kind);
    void readRenderer(const io::IXMLReaderUTF8& xml);
    bool readRendererUrl(const char* url);
    void readRule(const io::IXMLReaderUTF8& xml);
    void readDefaultGroup(const io::IXMLReaderUTF8& xml);
    void scopeError();
};

} // namespace travik::video
