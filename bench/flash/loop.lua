-- The interpreter benchmark's loop in lua5.4: global variables (looked up by
-- name, as timeline variables are), arithmetic, a branch and a call.
function add(a, b) return a + b end
local n = tonumber(arg[1]) or 1000000
local reps = tonumber(arg[2]) or 5
local times = {}
for r = 1, reps do
  local start = os.clock()
  i = 0; sum = 0
  while i < n do sum = add(sum, i % 7); i = i + 1 end
  times[r] = (os.clock() - start) * 1000
end
table.sort(times)
print(string.format("lua5.4: %d iterations, sum %d, median %.1f ms", n, sum, times[(reps + 1) // 2]))
