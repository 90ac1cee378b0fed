// The interpreter running a loop of 10^6 iterations (timeline variables,
// arithmetic, a branch and a script function call per iteration; avm1.sh
// runs the same loop in lua5.4), and one collection pass over 10,000 objects.
#include "flash/flint_log.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Iterations of the loop: NL_BENCH_ITERATIONS, 10^6 by default (the program
// given in NL_BENCH_ACTIONS must have been assembled for the same count).
long long loop_iterations()
{
    const char* given = std::getenv("NL_BENCH_ITERATIONS");
    const long long n = given ? std::atoll(given) : 0;
    return n > 0 ? n : 1000000;
}

// The program NL_BENCH_ACTIONS names, or the one make_bench_actions.py
// beside this file assembles (found from the build folder).
const std::vector<unsigned char>& loop_code()
{
    static const std::vector<unsigned char> bytes = [] {
        std::string path;
        if (const char* given = std::getenv("NL_BENCH_ACTIONS"))
            path = given;
        else
        {
            const std::string source = __FILE__;
            path = "/tmp/nl-bench-actions-" + std::to_string(loop_iterations()) + ".bin";
            const std::string command = "/usr/bin/python3 '" + source.substr(0, source.rfind('/') + 1) +
                                        "make_bench_actions.py' " + path + " " + std::to_string(loop_iterations());
            if (std::system(command.c_str()) != 0)
                return std::vector<unsigned char>();
        }
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

void BM_ActionLoop(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = loop_code();
    if (bytes.empty())
    {
        state.SkipWithError("no program");
        return;
    }
    flint::register_log_callback(nullptr);
    // The loop is timed here; the one-second budget of a frame's scripts
    // would stop it on a loaded machine or under callgrind.
    flint::set_script_time_limit(0);
    flint::standard_method_map_init();
    flint::smart_ptr<flint::player> owner = new flint::player();
    flint::smart_ptr<flint::character> root = new flint::character(owner.get_ptr(), nullptr, -1);
    owner->set_root_movie(root.get_ptr());
    flint::action_buffer code(bytes.data(), static_cast<int>(bytes.size()));
    double sum = 0;
    for (auto _ : state)
    {
        flint::as_environment env(owner.get_ptr());
        env.set_target(root.get_ptr());
        code.execute(&env);
        flint::as_value result;
        root->get_member("sum", &result);
        sum = result.to_number();
    }
    // Sum of i % 7 for i below n: 21 for every whole week, then 0 + 1 + ...
    const long long n = loop_iterations();
    const long long rest = n % 7;
    if (sum != static_cast<double>(n / 7 * 21 + rest * (rest - 1) / 2))
        state.SkipWithError("wrong sum");
    state.counters["sum"] = sum;
    state.SetItemsProcessed(state.iterations() * n);
    owner->set_root_movie(nullptr);
}
BENCHMARK(BM_ActionLoop)->Unit(benchmark::kMillisecond);

// 10,000 objects: half reachable from _global in chains of ten, half in
// unreachable pairs; each pass marks the first half and frees the second.
void BM_CollectionPass(benchmark::State& state)
{
    flint::register_log_callback(nullptr);
    flint::smart_ptr<flint::player> owner = new flint::player();
    for (auto _ : state)
    {
        state.PauseTiming();
        flint::as_object* global = owner->get_global();
        for (int chain = 0; chain < 500; ++chain)
        {
            flint::smart_ptr<flint::as_object> head = new flint::as_object(owner.get_ptr());
            global->set_member(("c" + std::to_string(chain)).c_str(), flint::as_value(head.get_ptr()));
            for (int k = 1; k < 10; ++k)
            {
                flint::smart_ptr<flint::as_object> next = new flint::as_object(owner.get_ptr());
                head->set_member("next", flint::as_value(next.get_ptr()));
                head = next;
            }
        }
        for (int pair = 0; pair < 2500; ++pair)
        {
            flint::smart_ptr<flint::as_object> a = new flint::as_object(owner.get_ptr());
            flint::smart_ptr<flint::as_object> b = new flint::as_object(owner.get_ptr());
            a->set_member("other", flint::as_value(b.get_ptr()));
            b->set_member("other", flint::as_value(a.get_ptr()));
        }
        state.ResumeTiming();
        owner->set_as_garbage();
        owner->clear_garbage();
        state.PauseTiming();
        for (int chain = 0; chain < 500; ++chain)
            global->set_member(("c" + std::to_string(chain)).c_str(), flint::as_value());
        owner->set_as_garbage();
        owner->clear_garbage();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CollectionPass)->Unit(benchmark::kMicrosecond);

} // namespace
