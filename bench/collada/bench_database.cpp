// Loading a database of about 20 MB from memory (relocation, the checking
// pass and the post-load fix-ups) against a plain memcpy of the same bytes,
// and look-ups by id against a std::unordered_map over the same ids. The
// database comes from tools/bdaegen (--big, kept in /tmp for later runs),
// or from $NL_BENCH_BDAE.
#include "bench/collada/BenchDatabases.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

using namespace travik;
using namespace travik::collada;

const std::string& databaseBytes()
{
    static const std::string bytes = []
    {
        std::string path;
        if (const char* given = std::getenv("NL_BENCH_BDAE"))
        {
            path = given;
        }
        else
        {
            path = bench::writtenDatabase("big.bdae", "--big", "20");
        }
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

struct SManager
{
    SManager() : fileSystem(new io::CFileSystem), manager(new CResFileManager(fileSystem, nullptr)) {}
    ~SManager()
    {
        manager->drop();
        fileSystem->drop();
    }
    io::CFileSystem* fileSystem;
    CResFileManager* manager;
};

// A database in memory is relocated in its own buffer, as a file the engine
// read into memory would be; its header goes back to the stored form before
// each load, so that every load relocates and checks the whole image again.
void BM_LoadFromMemory(benchmark::State& state)
{
    const std::string& bytes = databaseBytes();
    std::vector<std::uint32_t> buffer((bytes.size() + 3) / 4);
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    SManager setup;
    for (auto _ : state)
    {
        std::memcpy(buffer.data(), bytes.data(), 64);
        io::IReadFile* file = io::createMemoryReadFile(buffer.data(), static_cast<std::int32_t>(bytes.size()),
                                                       "big.bdae", false);
        {
            // The last handle unloads the file again.
            const CColladaDatabase db(file, true);
            if (!db.isValid())
            {
                state.SkipWithError("the database was refused");
            }
            benchmark::DoNotOptimize(db.getRoot());
        }
        file->drop();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadFromMemory)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state)
{
    const std::string& bytes = databaseBytes();
    std::vector<char> target(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

// Every 97th material id of the database, searched in turn.
std::vector<std::string> sampleIds(const CColladaDatabase& db)
{
    std::vector<std::string> ids;
    const CResFile* file = db.getResFile();
    const auto materials = file->get(db.getRoot()->materials);
    for (std::size_t i = 0; i < materials.size(); i += 97)
    {
        ids.emplace_back(file->getString(materials[i].id));
    }
    return ids;
}

// The big database, streamed into memory of its own, with every 97th
// material id.
struct SLoaded
{
    SLoaded()
        : file(io::createMemoryReadFile(
              databaseBytes().data(), static_cast<std::int32_t>(databaseBytes().size()), "big.bdae", false)),
          db(file, false), ids(sampleIds(db))
    {
    }
    ~SLoaded()
    {
        db = CColladaDatabase();
        file->drop();
    }
    SManager setup;
    io::IReadFile* file;
    CColladaDatabase db;
    std::vector<std::string> ids;
};

void BM_MaterialById(benchmark::State& state)
{
    SLoaded loaded;
    std::size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(loaded.db.getMaterial(loaded.ids[next].c_str()));
        next = next + 1 == loaded.ids.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_MaterialById);

void BM_UnorderedMapById(benchmark::State& state)
{
    SLoaded loaded;
    std::unordered_map<std::string, const SMaterial*> index;
    const CResFile* resFile = loaded.db.getResFile();
    for (const SMaterial& material : resFile->get(loaded.db.getRoot()->materials))
    {
        index.emplace(resFile->getString(material.id), &material);
    }
    std::size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(index.find(loaded.ids[next])->second);
        next = next + 1 == loaded.ids.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_UnorderedMapById);

} // namespace
