-- XMLTYPE values: PostgreSQL's xml (columns, attributes, PL/SQL variables).
-- SYS.XMLTYPE of the type catalogue names xml as its PostgreSQL type, so
-- every xml result (XMLELEMENT's too) is described as an XMLTYPE.
SET search_path = ora, oracle, pg_catalog, public;

UPDATE ora.object_types SET pg_type = 'xml', pg_oid = CAST('xml' AS regtype)
WHERE owner = 'SYS' AND type_name = 'XMLTYPE';

-- Text goes into an XMLTYPE column or variable as Oracle's implicit
-- conversion does (parsed; text that is no XML fails with ORA-31011, see
-- the error map), and an XMLTYPE reads as its text.
UPDATE pg_catalog.pg_cast SET castcontext = 'a'
WHERE casttarget = CAST('xml' AS regtype)
  AND castsource IN (CAST('text' AS regtype), CAST('varchar' AS regtype), CAST('bpchar' AS regtype));
CREATE FUNCTION ora.clob_to_xml(c ora.clob) RETURNS xml LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST(c AS text) AS xml) $$;
CREATE CAST (ora.clob AS xml) WITH FUNCTION ora.clob_to_xml(ora.clob) AS ASSIGNMENT;
CREATE FUNCTION ora.xml_to_clob(x xml) RETURNS ora.clob LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST(x AS text) AS ora.clob) $$;
CREATE CAST (xml AS ora.clob) WITH FUNCTION ora.xml_to_clob(xml) AS ASSIGNMENT;

-- XMLTYPE(text or CLOB): the text parsed (ORA-31011 when it is no XML).
CREATE FUNCTION sys.xmltype(doc text) RETURNS xml LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    RETURN CAST(doc AS xml);
EXCEPTION WHEN invalid_xml_content OR invalid_xml_document THEN
    PERFORM ora.raise(31011, 'XML parsing failed');
    RETURN NULL;
END $$;
CREATE FUNCTION sys.xmltype(doc xml) RETURNS xml LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT doc $$;

-- The methods (x.getClobVal() is ora.xml_getclobval(x), see the dialect).
CREATE FUNCTION ora.xml_getclobval(x xml) RETURNS ora.clob LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST(x AS text) AS ora.clob) $$;
CREATE FUNCTION ora.xml_getstringval(x xml) RETURNS varchar LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CAST(CAST(x AS text) AS varchar) $$;
-- A text node's number (ORA-01722 when the text is no number).
CREATE FUNCTION ora.xml_getnumberval(x xml) RETURNS numeric LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
BEGIN
    RETURN CAST(btrim(CAST(x AS text)) AS numeric);
EXCEPTION WHEN invalid_text_representation THEN
    PERFORM ora.raise(1722, 'invalid number');
    RETURN NULL;
END $$;

-- The nodes an XPath selects, as one fragment; NULL when it selects none.
-- An XPath PostgreSQL cannot read is ORA-31013.
CREATE FUNCTION ora.xml_nodes(x xml, path text) RETURNS xml[] LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
BEGIN
    RETURN xpath(path, x);
EXCEPTION WHEN data_exception OR invalid_parameter_value OR internal_error THEN
    PERFORM ora.raise(31013, 'Invalid XPATH expression');
    RETURN NULL;
END $$;
-- (the root is the document as it is: xpath gives it with a declaration)
CREATE FUNCTION ora.xml_extract(x xml, path text) RETURNS xml LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CASE WHEN btrim(path) = '/' THEN x ELSE (SELECT xmlagg(n) FROM unnest(ora.xml_nodes(x, path)) n) END $$;
CREATE FUNCTION ora.xml_existsnode(x xml, path text) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CASE WHEN cardinality(ora.xml_nodes(x, path)) > 0 THEN 1 ELSE 0 END $$;
-- The text of the one node an XPath selects (ORA-19025 for more than one).
CREATE FUNCTION ora.xml_extractvalue(x xml, path text) RETURNS varchar LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    n integer := cardinality(ora.xml_nodes(x, path));
    v text;
BEGIN
    IF n > 1 THEN PERFORM ora.raise(19025, 'EXTRACTVALUE returns value of only one node'); END IF;
    IF n = 0 THEN RETURN NULL; END IF;
    SELECT t.v INTO v FROM XMLTABLE(path PASSING x COLUMNS v text PATH '.') t;
    RETURN v;
END $$;
