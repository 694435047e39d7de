#include "store/handoff.h"

namespace cylidex {

HandOff &handOff()
{
    static HandOff variables;
    return variables;
}

} // namespace cylidex
