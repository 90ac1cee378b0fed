# Writes the archive that the zip benchmark reads: 600 members of mixed sizes,
# text-like and noisy contents, most deflated and some stored.
import random
import sys
import zipfile

random.seed(7)
words = [bytes(random.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9)))
         for _ in range(500)]
with zipfile.ZipFile(sys.argv[1], 'w') as archive:
    for i in range(600):
        size = random.choice([2000, 16000, 64000, 200000])
        if i % 5 == 0:
            data = random.randbytes(size)
        else:
            data = b' '.join(random.choice(words) for _ in range(size // 5))[:size]
        method = zipfile.ZIP_STORED if i % 10 == 3 else zipfile.ZIP_DEFLATED
        archive.writestr('Data/Folder%d/member%04d.bin' % (i % 7, i), data, method)
