import java.io.OutputStream;

// The VM's error stream: everything printed to System.err goes to "crash.log".
public class CrashLogStream extends OutputStream
{
    private native void WriteToCrashLog(byte[] bytes, int length);

    /** Made by the engine at start-up, which makes System.err print through it. */
    public CrashLogStream()
    {
    }

    /** Writes one byte into crash.log. */
    @Override
    public void write(int b)
    {
        WriteToCrashLog(new byte[] {(byte) b}, 1);
    }

    /** Writes length bytes from offset into crash.log. */
    @Override
    public void write(byte[] bytes, int offset, int length)
    {
        if (offset == 0)
            WriteToCrashLog(bytes, length);
        else
            WriteToCrashLog(java.util.Arrays.copyOfRange(bytes, offset, offset + length), length);
    }
}
