// A listener can follow what the game does at its start-up, its frames and
// its shut-down, one named step at a time (the tests compare these steps with
// the order the game must keep). Without a listener a step costs one test.
#pragma once

#include <functional>
#include <string>

namespace GameTrace
{

using Listener = std::function<void(const std::string& step)>;

// Replaces the listener; an empty one stops the tracing.
void SetListener(Listener listener);
bool Active();
void Note(const std::string& step);
void Note(const char* step);
// The readable name of a type, for the steps of the managers' creation.
std::string TypeName(const char* mangled);

} // namespace GameTrace
