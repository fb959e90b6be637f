import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;

// Reads a level file's chunk data for OnLoadChunk: little-endian fields as the engine writes them.
public class MapInputStream extends FilterInputStream
{
    /** Reads from the stream: for OnLoadChunk the engine makes one over the level file, at the chunk's
     *  data (its length is OnLoadChunk's size; past it come the file's next bytes). */
    public MapInputStream(InputStream in)
    {
        super(in);
    }

    /** The next byte, 0 to 255; EOFException past the stream's end. */
    public int ReadByte() throws IOException
    {
        int b = in.read();
        if (b < 0)
            throw new java.io.EOFException();
        return b;
    }

    /** A little-endian int16. */
    public short ReadShort() throws IOException
    {
        int lo = ReadByte();
        return (short) (lo | (ReadByte() << 8));
    }

    /** A little-endian int32. */
    public int ReadInt() throws IOException
    {
        int b0 = ReadByte();
        int b1 = ReadByte();
        int b2 = ReadByte();
        return b0 | (b1 << 8) | (b2 << 16) | (ReadByte() << 24);
    }

    /** A little-endian float32. */
    public float ReadFloat() throws IOException
    {
        return Float.intBitsToFloat(ReadInt());
    }

    /** An int16 length and that many cp1250 bytes, as the engine writes names. */
    public String ReadString() throws IOException
    {
        int length = ReadShort() & 0xFFFF;
        byte[] bytes = new byte[length];
        for (int i = 0; i < length; ++i)
            bytes[i] = (byte) ReadByte();
        return new String(bytes, "windows-1250");
    }
}
