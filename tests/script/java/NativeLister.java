import java.io.File;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;

// Every native method that the classes of a folder declare, as "Class.name(signature)".
public class NativeLister
{
    public static String[] List(String folder) throws Exception
    {
        ArrayList<String> natives = new ArrayList<String>();
        File[] files = new File(folder).listFiles();
        if (files == null)
            return new String[0];
        for (File file : files)
        {
            String name = file.getName();
            if (!name.endsWith(".class"))
                continue;
            Class<?> type = Class.forName(name.substring(0, name.length() - 6), false,
                                          NativeLister.class.getClassLoader());
            for (Method method : type.getDeclaredMethods())
                if (Modifier.isNative(method.getModifiers()))
                    natives.add(type.getName() + "." + method.getName() + Signature(method));
        }
        return natives.toArray(new String[0]);
    }

    static String Signature(Method method)
    {
        StringBuilder text = new StringBuilder("(");
        for (Class<?> parameter : method.getParameterTypes())
            text.append(Descriptor(parameter));
        return text.append(")").append(Descriptor(method.getReturnType())).toString();
    }

    static String Descriptor(Class<?> type)
    {
        if (type.isArray())
            return type.getName().replace('.', '/');
        if (type == void.class) return "V";
        if (type == int.class) return "I";
        if (type == float.class) return "F";
        if (type == boolean.class) return "Z";
        if (type == char.class) return "C";
        if (type == byte.class) return "B";
        if (type == short.class) return "S";
        if (type == long.class) return "J";
        if (type == double.class) return "D";
        return "L" + type.getName().replace('.', '/') + ";";
    }
}
