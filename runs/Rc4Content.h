// An encrypted file's content read and written in memory, for the commands
// that show or edit the plain text without ever putting it on a disk: the same
// format, key check and keystream as the RC4 run, with no window. Key and
// plain text are held in SecretBytes only.
#pragma once

#include "SecretBytes.h"

#include <QString>

class ChosenFile;

// Reads the encrypted file and decrypts it under keyBytes (the key's
// Windows-1251 bytes) into plain. Returns why it cannot, with the run's own
// texts: "файл не зашифрован" for a file without the marker, the size refusal
// for one too large to be this program's, "Неверный ключ" when the key check
// differs; an empty text on success. Throws IoError.
QString ReadEncrypted(ChosenFile& file, const SecretBytes& keyBytes, SecretBytes& plain);

// The encrypted file that holds plain under keyBytes: marker, key check,
// payload, as the RC4 run writes it.
SecretBytes Encrypted(const SecretBytes& plain, const SecretBytes& keyBytes);

// The refusal for a file without the marker.
QString NotEncrypted();
