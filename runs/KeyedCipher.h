// The one cipher state (rc4.h) keyed for a run, for as long as the object
// lives: its table is the key's schedule, and it is wiped when the run no
// longer needs it.
#pragma once

#include "SecretBytes.h"

class KeyedCipher {
public:
    // keyBytes: the key's Windows-1251 bytes (KeyTextBytes).
    explicit KeyedCipher(const SecretBytes& keyBytes);
    ~KeyedCipher();
    KeyedCipher(const KeyedCipher&) = delete;
    KeyedCipher& operator=(const KeyedCipher&) = delete;
};
