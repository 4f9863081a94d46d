#pragma once
// Whether this Windows program runs under Wine, for the few cases where Wine
// cannot show what Windows does (Windows builds only).

namespace tolvo::test {

bool underWine();

}  // namespace tolvo::test
