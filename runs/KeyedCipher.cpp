/*
 * Keys the global RC4Cipher and later wipes it, so lifetimes must not overlap.
 */
#include "KeyedCipher.h"

#include "KeyText.h"
#include "rc4.h"

KeyedCipher::KeyedCipher(const SecretBytes& keyBytes)
{
    RC4Init(KeyShortString(keyBytes).data());
}

KeyedCipher::~KeyedCipher()
{
    WipeSecret(&RC4Cipher, sizeof RC4Cipher);
}
