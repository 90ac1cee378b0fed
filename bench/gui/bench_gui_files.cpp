// Loading GUI files as their lists grow: a list box of N lines, and a table
// file that names N columns and asks for N rows. Both should scale linearly
// with the file; the complexity fit that Google Benchmark prints beside each
// family shows it, and the "XmlOnly" families read the same documents node by
// node with the engine's XML reader, the least any loader of them costs.
#include "engine/core/InitializationSteps.h"
#include "engine/gui/CGUIEnvironment.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/IXMLReader.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/CNullDriver.h"

#include <benchmark/benchmark.h>
#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>

namespace
{

using namespace travik;

// Builds GUI documents in memory that grow with the benchmark's argument, and times either the
// full GUI loader or a bare XML pass over them. The struct holds the engine setup the loader
// needs: a file system, and a null driver with a 2D driver attached. Each loading iteration makes
// a GUI environment on that shared setup, loads the document into it and drops it, so every load
// fills a new environment.
struct SWorld
{
    SWorld()
    {
        // The engine is initialised before its first object is made. The file system must exist
        // before the parameters take its raw pointer, and the driver before the 2D driver built on
        // it.
        travik::init();
        fileSystem = boost::intrusive_ptr<io::CFileSystem>(new io::CFileSystem);
        video::SDriverParameters parameters;
        parameters.WindowSize = {640, 480};
        parameters.FileSystem = fileSystem.get();
        driver = new video::CNullDriver(nullptr, parameters);
        driver->set2DDriver(new video::C2DDriver(driver));
    }
    boost::intrusive_ptr<io::CFileSystem> fileSystem;
    video::CNullDriver* driver;
};

void load(benchmark::State& state, const std::string& document)
{
    // Built on the first call and shared by both loading families, so the setup stays outside the
    // timed loop.
    static SWorld world;
    for (auto _ : state)
    {
        // Creating and dropping the environment are timed along with the load.
        gui::IGUIEnvironment* environment =
            gui::createGUIEnvironment(world.fileSystem.get(), world.driver, nullptr);
        const boost::intrusive_ptr<io::IReadFile> file(
            io::createMemoryReadFile(document.data(), static_cast<std::int32_t>(document.size()), "gui.xml", false),
            false);
        benchmark::DoNotOptimize(environment->loadGUI(file.get()));
        environment->drop();
    }
    // The fit is made against the number of lines or columns, not the bytes of the document.
    state.SetComplexityN(state.range(0));
    state.counters["bytes"] = static_cast<double>(document.size());
}

// Walks the document to its end without building anything from it. The attribute counts are summed
// only to give the loop a result that the compiler must keep.
void readXml(benchmark::State& state, const std::string& document)
{
    for (auto _ : state)
    {
        const boost::intrusive_ptr<io::IReadFile> file(
            io::createMemoryReadFile(document.data(), static_cast<std::int32_t>(document.size()), "gui.xml", false),
            false);
        const boost::intrusive_ptr<io::IXMLReader> reader(io::createIXMLReader(file.get()), false);
        std::int64_t nodes = 0;
        while (reader->read())
        {
            nodes += reader->getAttributeCount();
        }
        benchmark::DoNotOptimize(nodes);
    }
    state.SetComplexityN(state.range(0));
}

std::string listBoxFile(std::int64_t lines)
{
    std::string document = "<?xml version=\"1.0\"?><travik_gui><element type=\"listBox\"><attributes>"
                           "<int name=\"ItemCount\" value=\"" +
                           std::to_string(lines) + "\"/>";
    for (std::int64_t i = 0; i < lines; ++i)
    {
        document += "<string name=\"text" + std::to_string(i) + "\" value=\"line " + std::to_string(i) + "\"/>";
    }
    return document + "</attributes></element></travik_gui>";
}

// RowCount comes after the column names and no cell text is written, so the document grows with n
// while the table it describes has n * n cells: 200 columns by 200 rows are 40,000.
std::string tableFile(std::int64_t n)
{
    const std::string count = std::to_string(n);
    std::string document = "<?xml version=\"1.0\"?><travik_gui><element type=\"table\"><attributes>"
                           "<int name=\"ColumnCount\" value=\"" +
                           count + "\"/>";
    for (std::int64_t i = 0; i < n; ++i)
    {
        document += "<string name=\"Column" + std::to_string(i) + "name\" value=\"c" + std::to_string(i) + "\"/>";
    }
    return document + "<int name=\"RowCount\" value=\"" + count + "\"/></attributes></element></travik_gui>";
}

void BM_GuiListBoxLines(benchmark::State& state)
{
    // The document is made before load starts its loop, so building the string is not measured.
    load(state, listBoxFile(state.range(0)));
}

void BM_GuiListBoxLinesXmlOnly(benchmark::State& state)
{
    readXml(state, listBoxFile(state.range(0)));
}

void BM_GuiTableColumnsAndRows(benchmark::State& state)
{
    load(state, tableFile(state.range(0)));
}

void BM_GuiTableColumnsAndRowsXmlOnly(benchmark::State& state)
{
    readXml(state, tableFile(state.range(0)));
}

// Range keeps both ends and adds the powers of 4 between them: 1000, 1024, 4096 and 16000 lines.
// Complexity without an argument lets the library choose the curve that fits best.
BENCHMARK(BM_GuiListBoxLines)->RangeMultiplier(4)->Range(1000, 16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_GuiListBoxLinesXmlOnly)
    ->RangeMultiplier(4)
    ->Range(1000, 16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_GuiTableColumnsAndRows)->RangeMultiplier(4)->Range(200, 3200)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_GuiTableColumnsAndRowsXmlOnly)
    ->RangeMultiplier(4)
    ->Range(200, 3200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
