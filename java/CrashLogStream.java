import java.io.OutputStream;

// The VM's error stream: everything printed to System.err goes to "crash.log".
public class CrashLogStream extends OutputStream
{
    private native void WriteToCrashLog(byte[] bytes, int length);

    public CrashLogStream()
    {
    }

    @Override
    public void write(int b)
    {
        WriteToCrashLog(new byte[] {(byte) b}, 1);
    }

    @Override
    public void write(byte[] bytes, int offset, int length)
    {
        if (offset == 0)
            WriteToCrashLog(bytes, length);
        else
            WriteToCrashLog(java.util.Arrays.copyOfRange(bytes, offset, offset + length), length);
    }
}
