#pragma once

#include <utility>
#include <vector>

namespace travik::core
{
namespace detail
{

// heapsink over an array addressed from 1: element i lives at array[i - 1].
template <class T> inline void heapsinkFromOne(T* array, int element, int max)
{
    while (2 * element < max)
    {
        int j = 2 * element;
        if (j + 1 < max && array[j - 1] < array[j])
        {
            ++j;
        }
        if (!(array[element - 1] < array[j - 1]))
        {
            return;
        }
        std::swap(array[element - 1], array[j - 1]);
        element = j;
    }
}

} // namespace detail

// Sift-down: restores the heap order below element, whose children are 2i and
// 2i + 1; only indices below max take part.
template <class T> inline void heapsink(T* array, int element, int max)
{
    while (2 * element < max)
    {
        int j = 2 * element;
        if (j + 1 < max && array[j] < array[j + 1])
        {
            ++j;
        }
        if (!(array[element] < array[j]))
        {
            return;
        }
        std::swap(array[element], array[j]);
        element = j;
    }
}

// Sorts in place, smallest first, by the element type's operator<; not stable.
// Allocates nothing beyond one temporary element for the swaps.
template <class T> inline void heapsort(T* array, int size)
{
    for (int i = (size - 1) / 2; i >= 0; --i)
    {
        detail::heapsinkFromOne(array, i + 1, size + 1);
    }
    for (int i = size - 1; i > 0; --i)
    {
        std::swap(array[0], array[i]);
        detail::heapsinkFromOne(array, 1, i + 1);
    }
}

// The index of an element equal to value (neither is less than the other) in
// the ascending array, or -1.
template <class T, class Allocator>
inline int binary_search(const std::vector<T, Allocator>& array, const T& value)
{
    if (array.empty())
    {
        return -1;
    }
    int first = 0;
    int count = static_cast<int>(array.size());
    while (count > 0)
    {
        const int half = count / 2;
        const int middle = first + half;
        if (array[middle] < value)
        {
            first = middle + 1;
            count -= half + 1;
        }
        else
        {
            count = half;
        }
    }
    if (first == static_cast<int>(array.size()) || array[first] < value || value < array[first])
    {
        return -1;
    }
    return first;
}

} // namespace travik::core
